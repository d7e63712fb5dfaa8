#include "app/QuenbrookApp.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(QuenbrookApp, ThePopupOpensUnderTheTrayOnceItsContentExists) {
  QuenbrookApp app;
  app.showPopup();
  EXPECT_EQ(app.popupPanel(), nullptr);  // no store yet: nothing to show
  EXPECT_FALSE(app.commands().popup()->isEnabled());

  int made = 0;
  app.setPopup([&](QWidget* parent) {
    ++made;
    auto* label = new QLabel(QStringLiteral("popup"), parent);
    label->setFixedSize(320, 200);
    return label;
  });
  emit app.tray().popupRequested();
  ASSERT_NE(app.popupPanel(), nullptr);
  EXPECT_TRUE(app.popupPanel()->isVisible());
  EXPECT_TRUE(app.popupPanel()->windowFlags() & Qt::FramelessWindowHint);
  emit app.tray().popupRequested();
  EXPECT_FALSE(app.popupPanel()->isVisible());
  app.togglePopup();
  EXPECT_TRUE(app.popupPanel()->isVisible());
  EXPECT_EQ(made, 1);

  // The "Popup" window is the same content in a window of its own, which
  // carries the commands' shortcuts.
  ASSERT_TRUE(app.commands().popup()->isEnabled());
  app.commands().popup()->trigger();
  QWidget* window = app.scenes().window("popup");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->actions().contains(app.commands().settings()));
  // It opens at the top trailing corner of the work area.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->frameGeometry().topRight(), area.topRight());
  EXPECT_EQ(made, 2);
  // The tray menu holds the commands, then Quit.
  const QList<QAction*> menu = app.tray().menu().actions();
  EXPECT_EQ(menu.front(), app.commands().about());
  EXPECT_EQ(menu.back(), app.tray().quitAction());
}

}  // namespace
}  // namespace quen
