#pragma once

#include <QWidget>

#include <initializer_list>

// Widens each window, where needed, so that the frame shows its whole title ("DNC Remote",
// "Print Columns") beside the frame's own buttons, instead of cutting it short.
void make_room_for_titles(std::initializer_list<QWidget*> windows);

// The width a window needs for its title: the text and the room of the frame's buttons.
int width_for_title(const QWidget& window);
