#include <cstdio>

int main()
{
    std::puts("Vantora: the window is not there yet; only the command runner is built.");
    return 0;
}
