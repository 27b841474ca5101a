// A process named "parlix", as the desktop's conference program is seen by the
// conference check (ps). It does nothing until it is terminated.
#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
