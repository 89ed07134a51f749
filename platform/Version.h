// The program's one version: the status box at start, the About box, the 4D-STEM description and the
// project's version in CMakeLists.txt, which reads it from here.
#pragma once

#define KESTRAN_VERSION "1.11.5"
