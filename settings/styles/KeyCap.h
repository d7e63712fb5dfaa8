#pragma once
// A key's name drawn as a small key cap, placed inline in rows of text.
// Main thread only.

#include <QString>
#include <QWidget>

namespace quen {

class KeyCap : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)

 public:
  explicit KeyCap(const QString& label = {}, QWidget* parent = nullptr);

  QString label() const { return label_; }
  void setLabel(const QString& label);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr qreal fontSize = 11;
  static constexpr qreal paddingX = 6;
  static constexpr qreal paddingY = 1;
  static constexpr qreal radius = 5;
  static QColor fill();    // 242, 242, 244
  static QColor stroke();  // black at 12 %

 signals:
  void labelChanged();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QSizeF exactSize() const;

  QString label_;
};

}  // namespace quen
