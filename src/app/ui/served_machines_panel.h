#pragma once

#include <QDockWidget>

class QTableWidget;
class StationSet;

// A dock of the main window that lists the machines served in the background: name, port,
// state ("Waiting for Server Command", "Sending O1000 42 %", "Port lost"), the last
// program and its time, and a progress bar while a transfer runs. The operator can hide it
// (its title bar, or Settings → Served Machines).
class ServedMachinesPanel : public QDockWidget {
    Q_OBJECT
public:
    ServedMachinesPanel(StationSet& stations, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    // The text of column `column` of the row of `machine` (for tests: what the operator reads).
    QString cell_text(const QString& machine, int column) const;
    enum Column { Name, Port, State, Progress, Last, Time };

private:
    void show_row(int index);

    StationSet& stations_;
    QTableWidget* table_ = nullptr;
};

// The state as the panel shows it: a lost port, a send and its progress, a window that
// holds the port, or the station's own status text.
QString served_state_text(const struct StationView& view);
