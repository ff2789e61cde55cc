// The uninstaller. The setup program carries it and writes it into the install folder;
// its window and the removal of the product are still to come.

#include <cstdio>

int main() {
    std::fputs("Uninstaller: removing the product is not available in this build\n", stderr);
    return 1;
}
