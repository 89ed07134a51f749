// The drawing layout moved to the drawing library; this header stays so that older include lines keep working.
#pragma once

#include "params/draw/DrawingLayout.h"
