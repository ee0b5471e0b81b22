// varnel-headless: the server without windows. It links no window, graphics or audio
// library; `varnel --headless` turns into it.
#include "app/program_start.h"

int main(int argc, char** argv) {
    if (int exit_code = 0; answered_without_display(argc, argv, &exit_code))
        return exit_code;
    return headless_main(argc, argv);
}
