// A deliberate upward include: the simulator knows nothing of its client library.
#include "standin/StandInLibrary.h"
