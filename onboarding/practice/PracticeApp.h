#pragma once
// The three practice applications of the try-it step, in walking order,
// with what each shows and the made-up screen context that goes with
// every request made for it. Pure data; any thread.

#include "context/ContextReader.h"

#include <QString>

#include <array>
#include <optional>

namespace quen {

enum class PracticeApp { mail, slack, chat };

namespace practice {

constexpr std::array<PracticeApp, 3> allApps{PracticeApp::mail, PracticeApp::slack, PracticeApp::chat};

// "mail", "slack", "chat"; any other text gives none.
QString rawValue(PracticeApp app);
std::optional<PracticeApp> fromRaw(const QString& raw);

std::optional<PracticeApp> next(PracticeApp app);
std::optional<PracticeApp> previous(PracticeApp app);
// 1 to 3.
int position(PracticeApp app);

QString tabTitle(PracticeApp app);
QString placeholder(PracticeApp app);
QString subtitle(PracticeApp app);
ScreenContext screenContext(PracticeApp app);

// The place the store is told while the practice box is on screen.
inline QString placeName() { return QStringLiteral("Quenbrook setup"); }

}  // namespace practice
}  // namespace quen
