#include "settings/AboutTab.h"

#include "core/TextUnits.h"
#include "settings/NoteEditor.h"
#include "settings/PanelText.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "suggest/AppStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quen {

AboutTab::AboutTab(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(panelHeading(QStringLiteral("About me"), this));
  column->addWidget(panelLabel(QStringLiteral("A few facts suggestions can use, like your role, timezone or booking "
                                              "link. Stored only on this computer."),
                               15, QFont::Normal, Palette::muted(), this));
  editor_ = new NoteEditor([this](const QString& text) { store_.setAboutMe(text); }, this);
  // Tall enough for a whole note at the window's width (at least 88); the
  // counter and Save stay right under it.
  editor_->setFixedHeight(152);
  column->addWidget(editor_);

  auto* footer = new QHBoxLayout;
  counter_ = panelLabel(QString(), 13, QFont::Normal, QColor(163, 163, 163), this, false);
  footer->addWidget(counter_, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  save_ = new SmallPrimaryPill(QStringLiteral("Save"), true, this);
  footer->addWidget(save_, 0, Qt::AlignVCenter);
  column->addLayout(footer);
  column->addStretch(1);

  connect(save_, &QAbstractButton::clicked, this, [this] { store_.saveSettings(); });
  // A change of the text, from here or elsewhere, is held to the limit; the
  // text as first shown is left alone.
  connect(&store_, &AppStore::aboutMeChanged, this, [this] {
    limitText(store_.aboutMe(), [this](const QString& cut) { store_.setAboutMe(cut); });
    refresh();
  });
  refresh();
}

void AboutTab::refresh() {
  const QString text = store_.aboutMe();
  editor_->showText(text);
  counter_->setText(QString::number(graphemeCount(text)) + QStringLiteral("/") +
                    QString::number(noteCharacterLimit));
}

}  // namespace quen
