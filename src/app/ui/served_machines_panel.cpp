/*
 * Turns the station set's views into table rows and keeps them current. The constructor draws a
 * row for each view already there, then a change signal carries an index to the row update, which
 * reads the view again from the set and rewrites that row's cells. Row number and view index are
 * the same, so rows must not be sorted or removed on their own.
 */
#include "app/ui/served_machines_panel.h"

#include "station/station_set.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

// The order of the tests is the priority: a lost port hides a handover, and both hide a running
// send. A transfer with negative progress falls through to the station's own text. With program
// "O1000.nc" and progress 42 the result is "Sending O1000 42 %".
QString served_state_text(const StationView& view) {
    if (view.port_lost)
        return QStringLiteral("Port lost");
    if (view.handed_over)
        return QStringLiteral("In the window");
    if (view.in_transfer && view.progress >= 0) {
        const QString program = QFileInfo(view.program).completeBaseName();
        return QStringLiteral("Sending %1 %2 %").arg(program).arg(view.progress);
    }
    return view.state;
}

ServedMachinesPanel::ServedMachinesPanel(StationSet& stations, QWidget* parent)
    : QDockWidget(QStringLiteral("Served Machines"), parent), stations_(stations) {
    setObjectName(QStringLiteral("ServedMachinesPanel"));
    table_ = new QTableWidget(0, 6, this);
    // The labels must stay in the order of the Column enum, whose values are used as column
    // indexes.
    table_->setHorizontalHeaderLabels({QStringLiteral("Machine"), QStringLiteral("Port"),
                                       QStringLiteral("State"), QStringLiteral("Progress"),
                                       QStringLiteral("Last Program"), QStringLiteral("Time")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(State, QHeaderView::Stretch);
    setWidget(table_);
    // The signal reports only changes, so the views that already exist are drawn here first.
    for (int i = 0; i < int(stations_.views().size()); ++i)
        show_row(i);
    connect(&stations_, &StationSet::view_changed, this, &ServedMachinesPanel::show_row);
}

void ServedMachinesPanel::show_row(int index) {
    if (index < 0 || index >= int(stations_.views().size()))
        return;
    // Rows only grow: index 3 on an empty table makes rows 0 to 3, and the lower ones have no
    // items until their own update.
    if (table_->rowCount() <= index)
        table_->setRowCount(index + 1);
    const StationView& v = stations_.views()[size_t(index)];
    const auto set = [&](int column, const QString& text) {
        QTableWidgetItem* item = table_->item(index, column);
        if (!item) {
            item = new QTableWidgetItem;
            table_->setItem(index, column, item);
        }
        if (item->text() != text)
            item->setText(text);
        // Set on each update, so the red goes away once the port is no longer lost.
        item->setForeground(v.port_lost ? QBrush(Qt::red) : QBrush());
    };
    set(Name, v.name);
    set(Port, v.port);
    set(State, served_state_text(v));
    set(Last, v.last_program.isEmpty()
                  ? QString()
                  : QFileInfo(v.last_program).fileName() +
                        (v.last_outcome.isEmpty()
                             ? QString()
                             : QStringLiteral(" (") + v.last_outcome + QLatin1Char(')')));
    set(Time, v.last_time.isValid() ? v.last_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    : QString());
    // A bar while a transfer runs; an empty cell otherwise.
    auto* bar = qobject_cast<QProgressBar*>(table_->cellWidget(index, Progress));
    if (v.in_transfer) {
        if (!bar) {
            bar = new QProgressBar;
            table_->setCellWidget(index, Progress, bar);
        }
        if (v.progress >= 0) {
            // The range is set each time because a bar left from a receive still has the range 0
            // to 0.
            bar->setRange(0, 100);
            bar->setValue(v.progress);
        } else {
            bar->setRange(0, 0); // a receive: how much is to come is not known
        }
    } else if (bar) {
        // The table deletes the bar here, so the next transfer creates a new one.
        table_->removeCellWidget(index, Progress);
    }
}

QString ServedMachinesPanel::cell_text(const QString& machine, int column) const {
    for (int row = 0; row < table_->rowCount(); ++row)
        if (table_->item(row, Name) && table_->item(row, Name)->text() == machine) {
            // This column has no item text; its value lives in the bar, and without a transfer the
            // result is empty.
            if (column == Progress) {
                auto* bar = qobject_cast<QProgressBar*>(table_->cellWidget(row, Progress));
                return bar ? QString::number(bar->value()) : QString();
            }
            return table_->item(row, column) ? table_->item(row, column)->text() : QString();
        }
    return {};
}
