// Kestran: for now the program starts, writes its version line and exits.
#include "app/Version.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Kestran %s: multislice simulation for electron microscopy\n", KESTRAN_VERSION);
    return 0;
}
