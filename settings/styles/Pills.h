#pragma once
// The capsule buttons every window uses, in four variants, and the
// pointing-hand cursor over clickable things. The button's action, label
// and whether it reacts stay with the caller; the variant owns sizes,
// colours and the pressed look. Main thread only.

#include <QAbstractButton>
#include <QIcon>

class QWidget;

namespace quen {

// The pointing-hand cursor over `widget` while `enabled`, the default
// arrow otherwise.
struct PointerCursor {
  bool enabled = true;
  void applyTo(QWidget& widget) const;
};

class PillButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Variant { primary, secondary, smallPrimary, smallSecondary };

  PillButton(Variant variant, const QString& text, QWidget* parent = nullptr);

  Variant variant() const { return variant_; }
  bool small() const { return variant_ == Variant::smallPrimary || variant_ == Variant::smallSecondary; }
  // Only the small primary pill has an enabled look: false draws it at 60 %
  // with the same capsule pressed or not. The button still reacts unless
  // the caller disables it.
  void setLooksEnabled(bool enabled);
  bool looksEnabled() const { return looksEnabled_; }
  // A small symbol drawn before the label ("chevron.left" is the one known).
  void setLeadingSymbol(const QString& name);

  // The fill of the current state (pressed or not).
  QColor fillColor() const;
  QColor labelColor() const;
  qreal opacity() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int largeHeight = 38;
  static constexpr int smallHeight = 32;
  static constexpr int smallPadding = 13;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal labelWidth() const;

  Variant variant_;
  bool looksEnabled_ = true;
  QString symbol_;
};

// The four variants by their names.
class PrimaryPill : public PillButton {
 public:
  explicit PrimaryPill(const QString& text, QWidget* parent = nullptr) : PillButton(Variant::primary, text, parent) {}
};
class SecondaryPill : public PillButton {
 public:
  explicit SecondaryPill(const QString& text, QWidget* parent = nullptr)
      : PillButton(Variant::secondary, text, parent) {}
};
class SmallPrimaryPill : public PillButton {
 public:
  explicit SmallPrimaryPill(const QString& text, bool enabled = true, QWidget* parent = nullptr)
      : PillButton(Variant::smallPrimary, text, parent) {
    setLooksEnabled(enabled);
  }
};
class SmallSecondaryPill : public PillButton {
 public:
  explicit SmallSecondaryPill(const QString& text, QWidget* parent = nullptr)
      : PillButton(Variant::smallSecondary, text, parent) {}
};

}  // namespace quen
