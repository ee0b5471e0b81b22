#pragma once

#include "core/command_line.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class ServedStation;
class StationThread;

// What a list of served machines shows of one of them.
struct StationView {
    QString name;
    QString port;  // as the status line names it ("COM1", or the device)
    QString state; // the station's status text ("Waiting for Server Command", ...)
    QString program;
    int progress = -1; // percent of a send under way; -1 otherwise
    bool in_transfer = false;
    bool port_lost = false;
    bool handed_over = false; // the window uses its port
    QString last_program;
    QDateTime last_time;
    QString last_outcome;
};

// The machines a window serves in the background: each served machine (Serve=1, --serve)
// on a station and a thread of its own, under Auto Serve, beside the window's own station.
// One port is only ever open in one place: when the window's selector picks a served
// machine, its station hands the port over once no transfer is under way (claim), and takes
// it back when the window moves on (release). Lives on the window's thread; the stations
// answer through queued calls, so a station held up by a long script never holds up the
// window.
class StationSet : public QObject {
    Q_OBJECT
public:
    // Boxes of the stations go to their own status lines.
    StationSet(const QString& data_folder, const CommandLine& command_line,
               QObject* parent = nullptr);
    // Each station's close steps on its thread, then the threads end.
    ~StationSet() override;

    // Starts a station for each of `names`; the one for `window_machine` leaves its port to
    // the window from the start.
    void start(const QStringList& names, const QString& window_machine);
    bool serves(const QString& name) const;
    const std::vector<StationView>& views() const { return views_; }

    // The window wants `name`'s port. True when it may open it now: the machine is not
    // served here, or its station has handed the port over. False: the station was asked,
    // and port_handed_over(name) follows once it has let go (after its transfer, if one
    // runs).
    bool claim(const QString& name);
    // The window no longer uses `name`'s port (it has closed it): its station serves again.
    void release(const QString& name);
    // The station of a served machine, for what drives it from outside (the remote page,
    // the bus); nullptr for any other name.
    StationThread* thread_of(const QString& name) const;
    ServedStation* station_of(const QString& name) const;

    // How often a station refusing its port (mid-transfer) is asked again.
    static constexpr int kRetryMs = 1000;

Q_SIGNALS:
    void port_handed_over(const QString& name);
    // The station of `name` is in the middle of a transfer: the port comes after it.
    void port_busy(const QString& name);
    void view_changed(int index);

private:
    struct Unit;
    int index_of(const QString& name) const;
    void ask_for_port(int index);
    // The station's state is read on its thread and reaches the list on this one.
    struct Reading;
    static Reading read_station(ServedStation& s);
    static void post_reading(const QPointer<StationSet>& self, int index, const Reading& r);
    void read(int index);

    QString data_folder_;
    CommandLine command_line_;
    std::vector<std::unique_ptr<Unit>> units_;
    std::vector<StationView> views_;
};
