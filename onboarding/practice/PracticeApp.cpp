#include "onboarding/practice/PracticeApp.h"

namespace quen::practice {

QString rawValue(PracticeApp app) {
  switch (app) {
    case PracticeApp::mail: return QStringLiteral("mail");
    case PracticeApp::slack: return QStringLiteral("slack");
    case PracticeApp::chat: return QStringLiteral("chat");
  }
  return {};
}

std::optional<PracticeApp> fromRaw(const QString& raw) {
  for (PracticeApp app : allApps)
    if (rawValue(app) == raw) return app;
  return std::nullopt;
}

int position(PracticeApp app) { return static_cast<int>(app) + 1; }

std::optional<PracticeApp> next(PracticeApp app) {
  if (app == PracticeApp::chat) return std::nullopt;
  return static_cast<PracticeApp>(static_cast<int>(app) + 1);
}

std::optional<PracticeApp> previous(PracticeApp app) {
  if (app == PracticeApp::mail) return std::nullopt;
  return static_cast<PracticeApp>(static_cast<int>(app) - 1);
}

QString tabTitle(PracticeApp app) {
  switch (app) {
    case PracticeApp::mail: return QStringLiteral("Mail");
    case PracticeApp::slack: return QStringLiteral("Slack");
    case PracticeApp::chat: return QStringLiteral("Claude");
  }
  return {};
}

QString placeholder(PracticeApp app) {
  switch (app) {
    case PracticeApp::mail: return QStringLiteral("Write your reply\u2026");
    case PracticeApp::slack: return QStringLiteral("Reply to Maya\u2026");
    case PracticeApp::chat: return QStringLiteral("How can I help you today?");
  }
  return {};
}

QString subtitle(PracticeApp app) {
  switch (app) {
    case PracticeApp::mail:
      return QStringLiteral(
          "Sam is waiting on a reply. Start typing one and pause for a moment, then press Tab to take the suggestion.");
    case PracticeApp::slack:
      return QStringLiteral(
          "Maya is asking if you're joining lunch. Start a reply and pause, then press Tab to take the suggestion.");
    case PracticeApp::chat:
      return QStringLiteral("Start asking Claude something and pause. Quenbrook finishes your prompt, and Tab takes it.");
  }
  return {};
}

ScreenContext screenContext(PracticeApp app) {
  ScreenContext c;
  c.source = ScreenContext::Source::none;
  c.milliseconds = 0;
  c.cached = false;
  switch (app) {
    case PracticeApp::mail:
      c.windowTitle = QStringLiteral("Re: Friday's review \u2014 Mail");
      c.fieldLabel = QStringLiteral("Reply to Sam Rivera");
      c.nearby = QStringLiteral(
          "From: Sam Rivera\nSubject: Friday's review\n\nHi! Are we still on for the design review on Friday at 2pm? I can "
          "bring the new onboarding mockups. Could you also send me the latest sign-up numbers before then?");
      break;
    case PracticeApp::slack:
      c.windowTitle = QStringLiteral("team (Channel) - Acme - Slack");
      c.fieldLabel = QStringLiteral("Message #team");
      c.nearby = QStringLiteral(
                     "#team\nJordan Lee 11:58\nTeam lunch today at 12:30, we're getting pizza ") +
                 QString::fromUcs4(U"\U0001F355") +
                 QStringLiteral("\nMaya Ortiz 12:02\nHey, are you joining us for lunch? Want me to order you a pizza?");
      break;
    case PracticeApp::chat:
      c.windowTitle = QStringLiteral("Claude");
      c.fieldLabel = QStringLiteral("Write your prompt to Claude");
      c.nearby = QStringLiteral("Claude\nHow can I help you today?");
      break;
  }
  return c;
}

}  // namespace quen::practice
