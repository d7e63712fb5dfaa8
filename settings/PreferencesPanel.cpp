#include "settings/PreferencesPanel.h"

#include "settings/PanelText.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"
#include "suggest/AppStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quen {
namespace {

// "• <key> <word>": one key and what it does.
QWidget* keyRow(const QString& key, const QString& word, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(panelLabel(QStringLiteral("•"), 15, QFont::Normal, Palette::ink(), row, false), 0, Qt::AlignVCenter);
  line->addWidget(new KeyCap(key, row), 0, Qt::AlignVCenter);
  line->addWidget(panelLabel(word, 15, QFont::Normal, Palette::ink(), row, false), 0, Qt::AlignVCenter);
  line->addStretch(1);
  return row;
}

QWidget* resizeLabel() {
  auto* label = new QWidget;
  auto* line = new QHBoxLayout(label);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  const auto text = [label](const QString& s, const QColor& color) {
    return panelLabel(s, 14.5, QFont::Normal, color, label, false);
  };
  line->addWidget(new KeyCap(QStringLiteral("Alt"), label), 0, Qt::AlignVCenter);
  line->addWidget(text(QStringLiteral("+"), Palette::muted()), 0, Qt::AlignVCenter);
  line->addWidget(new KeyCap(QStringLiteral("←"), label), 0, Qt::AlignVCenter);
  line->addWidget(text(QStringLiteral("/"), Palette::muted()), 0, Qt::AlignVCenter);
  line->addWidget(new KeyCap(QStringLiteral("→"), label), 0, Qt::AlignVCenter);
  line->addWidget(text(QStringLiteral("to shorten or lengthen a suggestion"), Palette::ink()), 0, Qt::AlignVCenter);
  line->addStretch(1);
  return label;
}

}  // namespace

PreferencesPanel::PreferencesPanel(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(panelHeading(QStringLiteral("Keys"), this));
  column->addSpacing(8);
  auto* keys = new QVBoxLayout;
  keys->setSpacing(6);
  keys->addWidget(keyRow(QStringLiteral("Tab"), QStringLiteral("accept"), this));
  keys->addWidget(keyRow(QStringLiteral("Escape"), QStringLiteral("dismiss"), this));
  column->addLayout(keys);
  column->addSpacing(14);
  resize_ = new InkSwitch(resizeLabel(), this);
  column->addWidget(resize_);

  connect(resize_, &InkSwitch::toggled, this, [this](bool on) {
    store_.setResizeKeysEnabled(on);
    store_.saveSettings();
  });
  connect(&store_, &AppStore::resizeKeysEnabledChanged, this, &PreferencesPanel::refresh);
  refresh();
}

void PreferencesPanel::refresh() {
  const QSignalBlocker quiet(resize_);
  resize_->setOn(store_.resizeKeysEnabled());
}

}  // namespace quen
