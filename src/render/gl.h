#pragma once
// OpenGL 3.3 core straight from the system's libGL, which exports the whole API on Linux.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
