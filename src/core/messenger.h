#pragma once

#include "core/remote_settings.h"
#include "core/views.h"

#include <QString>

// Message types of show_message.
enum MessageType : int {
    MT_INFO = 0,     // information or error, one OK button
    MT_QUESTION = 4, // OK and Cancel
    MT_ALWAYS = 5,   // as MT_INFO, but shown even while the remote control is on
};

// Result of a message box: 1 OK, 2 Cancel (also a box closed by its frame); 0 when the
// message went to the status line because the remote control is on.
enum MessageResult : int { MR_DIVERTED = 0, MR_OK = 1, MR_CANCEL = 2 };

// Every message to the operator passes here. While the HTTP remote control is on, nobody
// may be at the screen, so a box would block the shop: the title goes to the status line
// instead, except for messages that must always be seen.
class Messenger {
public:
    Messenger(const RemoteSettings& remote, StatusView& status, MessageBoxView& box)
        : remote_(remote), status_(status), box_(box) {}

    int show_message(const QString& title, const QString& body, int message_type);

    // True when a message of this type goes to the status line instead of a box.
    bool diverts(int message_type) const;
    // A box whose answer steers what happens next (a script's MsgBox or Stop, a question
    // of the window). While the remote control is on nobody may be at the screen to answer
    // it: its whole text goes to the status line and a question gets MR_CANCEL, the safe
    // choice, without asking. Otherwise the box is shown as show_message shows it.
    int ask(const QString& title, const QString& body, int message_type);

private:
    const RemoteSettings& remote_;
    StatusView& status_;
    MessageBoxView& box_;
};

// A box's whole text for the status line: "Title: body", or whichever of the two is set.
QString diverted_text(const QString& title, const QString& body);

// The body as the box shows it: a zero-width break opportunity after every folder
// separator, so that a long path can wrap in the label and still reads as it is.
QString message_body_text(const QString& body);
// The zero-width space that message_body_text inserts.
inline constexpr char16_t zero_width_space = u'\u200B';
