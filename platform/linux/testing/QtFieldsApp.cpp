// A small Qt program for the desktop tests: a window with a line edit, a
// multi-line edit and a password field. "--focus=line|multi|password"
// picks the field that has the focus at start; each "--note=TEXT" adds a
// line of large text above the fields; "--copy=TEXT" puts TEXT on the
// clipboard at start, "--copy-secret=TEXT" does so marked as a password
// manager marks a secret.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuenFields"));
  QString focus = QStringLiteral("line");
  QStringList notes;
  for (const QString& arg : QApplication::arguments()) {
    if (arg.startsWith(QLatin1String("--focus="))) focus = arg.mid(8);
    if (arg.startsWith(QLatin1String("--note="))) notes << arg.mid(7);
    if (arg.startsWith(QLatin1String("--copy="))) QApplication::clipboard()->setText(arg.mid(7));
    if (arg.startsWith(QLatin1String("--copy-secret="))) {
      auto* data = new QMimeData;
      data->setText(arg.mid(14));
      data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
      QApplication::clipboard()->setMimeData(data);
    }
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Quen Fields"));
  auto* layout = new QVBoxLayout(&window);
  for (const QString& note : notes) {
    auto* label = new QLabel(note);
    QFont font = label->font();
    font.setPixelSize(22);
    label->setFont(font);
    label->setAccessibleName(note);
    layout->addWidget(label);
  }
  layout->addWidget(new QLabel(QStringLiteral("Subject:")));
  auto* line = new QLineEdit;
  line->setAccessibleName(QStringLiteral("Subject"));
  layout->addWidget(line);
  auto* multi = new QTextEdit;
  multi->setAccessibleName(QStringLiteral("Body"));
  multi->setAcceptRichText(false);
  multi->setTabChangesFocus(true);
  layout->addWidget(multi);
  auto* secret = new QLineEdit;
  secret->setAccessibleName(QStringLiteral("Secret"));
  secret->setEchoMode(QLineEdit::Password);
  layout->addWidget(secret);
  window.resize(480, 360);
  window.show();

  QWidget* first = focus == QLatin1String("multi") ? static_cast<QWidget*>(multi)
                   : focus == QLatin1String("password") ? static_cast<QWidget*>(secret)
                                                        : static_cast<QWidget*>(line);
  first->setFocus();
  return app.exec();
}
