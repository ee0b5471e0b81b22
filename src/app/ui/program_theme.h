#pragma once

// The program's look: the default one of the desktop, or "Carbon", a dark palette for every
// window (black editor, white text). Changes only when the theme differs from the one in
// force.
void apply_program_theme(bool carbon);
