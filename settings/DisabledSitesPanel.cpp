#include "settings/DisabledSitesPanel.h"

#include "settings/PanelText.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "suggest/AppStore.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quen {

DisabledSitesPanel::DisabledSitesPanel(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHeading(QStringLiteral("Disabled sites"), this));
  column->addWidget(panelLabel(QStringLiteral("Turn a site off from the popup. They show up here."), 15,
                               QFont::Normal, Palette::muted(), this));
  empty_ = panelLabel(QStringLiteral("None — on everywhere."), 15, QFont::Normal, Palette::muted(), this);
  empty_->setContentsMargins(0, 8, 0, 0);
  column->addWidget(empty_);
  list_ = new QWidget(this);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(0);
  column->addWidget(list_);

  connect(&store_, &AppStore::disabledHostsChanged, this, &DisabledSitesPanel::rebuild);
  rebuild();
}

void DisabledSitesPanel::rebuild() {
  // A row's own button may be what changed the list: rows go later.
  for (const Row& r : std::as_const(rows_)) {
    r.row->hide();
    listColumn_->removeWidget(r.row);
    r.row->deleteLater();
  }
  rows_.clear();
  const QStringList hosts = store_.disabledHosts();
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(uiFont(14.5).pointSizeF());
  for (const QString& host : hosts) {
    auto* row = new QWidget(list_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    auto* name = new ElidedLabel(host, row);
    name->setFont(mono);
    setLabelColor(*name, Palette::ink());
    name->setToolTip(host);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* turnOn = new SmallSecondaryPill(QStringLiteral("Turn on"), row);
    line->addWidget(turnOn, 0, Qt::AlignVCenter);
    connect(turnOn, &QAbstractButton::clicked, this, [this, host] { store_.removePausedPlace(host); });
    listColumn_->addWidget(row);
    rows_.append({row, name, turnOn});
  }
  empty_->setVisible(hosts.isEmpty());
  list_->setVisible(!hosts.isEmpty());
}

}  // namespace quen
