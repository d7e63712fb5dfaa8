#pragma once
// The operating system's on-device language model: whether there is one and
// whether it can be used, sessions made with fixed instructions, read-ahead
// of a prompt's beginning, and structured answers streamed as snapshots.
//
// Linux has no such model (platform/linux/ reports it absent); platform/sim/
// plays scripted answers for tests. Any thread may call any member; a
// session serves one caller at a time.

#include "core/CancellationToken.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quen {

// What the model is to fill in, in the order it generates the properties.
struct GenerationSchema {
  struct Property {
    enum class Type { string, stringList, choice };
    QString name;
    Type type = Type::string;
    QString description;                // empty: none
    std::optional<int> maximumCount;    // stringList only
    QStringList choices;                // choice only, in order
    bool operator==(const Property&) const = default;
  };

  QString name;  // the answer type's name
  QList<Property> properties;
  bool operator==(const GenerationSchema&) const = default;
};

struct GenerationOptions {
  std::optional<double> temperature;
  std::optional<int> maximumResponseTokens;
  bool operator==(const GenerationOptions&) const = default;
};

// One streamed snapshot: the whole answer so far as a JSON object holding
// the properties the model has started; `id` names the answer when known.
struct GeneratedContent {
  QJsonValue value;
  std::optional<QString> id;
};

// A stream's failure to turn the model's output into the answer type.
class DecodingFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OnDeviceSession {
 public:
  virtual ~OnDeviceSession() = default;

  // Reads the instructions, and `promptPrefix` when given, ahead of a request.
  // Returns when the model has taken them in hand.
  virtual void prewarm(const std::optional<QString>& promptPrefix) = 0;

  // Streams the answer to `prompt`: calls onSnapshot on the calling thread for
  // each snapshot, each holding the whole answer so far, and returns when the
  // answer ends. Throws CancelledError when `cancel` stops it, or another
  // exception whose text describes the failure.
  virtual void streamResponse(const QString& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                              const GenerationOptions& options, const CancellationToken& cancel,
                              const std::function<void(const GeneratedContent&)>& onSnapshot) = 0;
};

class OnDeviceModel {
 public:
  enum class Availability { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, otherReason };

  virtual ~OnDeviceModel() = default;

  // Whether this system has an on-device model framework at all. When it has
  // none, nothing else here may be called.
  virtual bool present() const = 0;
  virtual Availability availability() const = 0;
  // A new session with these instructions and no tools.
  virtual std::shared_ptr<OnDeviceSession> newSession(const QString& instructions) = 0;

  // This system's model: on Linux, one that is not present.
  static OnDeviceModel& system();
};

}  // namespace quen
