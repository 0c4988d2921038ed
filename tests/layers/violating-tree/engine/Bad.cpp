// A deliberate upward include: the layer check must name it.
#include "query/RecordQuery.h"
