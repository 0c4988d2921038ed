// A deliberate include of a layer the stand-in library may not use: the layer check must name it.
#include "engine/DownloadSession.h"
