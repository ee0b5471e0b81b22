#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QProgressBar;

// The progress bar beside the status line. It shows itself when a transfer starts to move
// data and follows it a few times a second: a send as the share of the program's lines
// already sent, a receive (whose length nobody knows beforehand) as the count of lines
// received. Between transfers it is hidden and its timer stopped, so a waiting server
// does not wake up for it. The status texts are left as they are: clients read them.
class TransferProgress : public QObject {
    Q_OBJECT
public:
    // What the bar shows, read from the engines at each look.
    struct Sample {
        bool moving = false; // the transfer still runs
        int done = 0;        // lines sent, or received
        int total = 0;       // lines of the program sent; 0 for a receive
    };

    TransferProgress(QProgressBar& bar, std::function<Sample(bool sending)> sample,
                     QObject* parent = nullptr);

    void started(bool sending);
    bool shown() const;

    static constexpr int look_ms = 250;

private:
    void look();

    QProgressBar& bar_;
    std::function<Sample(bool sending)> sample_;
    QTimer timer_;
    bool sending_ = false;
};
