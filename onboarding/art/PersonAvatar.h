#pragma once
// The small photo of a made-up person beside a message in the mock
// conversations (and of the makers in the onboarding's closing note), as a
// circle or a rounded square. The photos are portraits
// painted here, taller than wide; the avatar fills its box with the photo
// (aspect kept, the overflow cut off) and clips it to its shape.
// Main thread only.

#include <QImage>
#include <QString>
#include <QWidget>

namespace quen {

class PersonAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Person {
    QString name;   // the full name, read out for the avatar
    QString photo;  // "PersonSam", "PersonJordan", "PersonMaya", "PersonAlex", "PersonPriya",
                    // "PersonClara", "PersonOwen"
  };

  PersonAvatar(Person person, qreal size, bool square, QWidget* parent = nullptr);

  const Person& person() const { return person_; }
  qreal avatarSize() const { return size_; }
  bool square() const { return square_; }
  qreal cornerRadius() const { return cornerRadius(size_, square_); }

  static qreal cornerRadius(qreal size, bool square) { return size * (square ? 0.24 : 0.5); }
  // The photo of that name (a plain grey picture for an unknown name).
  static QImage photo(const QString& name);
  // Draws the avatar into `box` (its size is the avatar's).
  static void paint(QPainter& painter, const QRectF& box, const Person& person, bool square);
  // Draws `image` scaled to fill `box` (aspect kept, the overflow cut off),
  // clipped to a continuous rounded rectangle of corner `radius`.
  static void paintPhoto(QPainter& painter, const QRectF& box, const QImage& image, qreal radius);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Person person_;
  qreal size_;
  bool square_;
};

}  // namespace quen
