// A deliberate Qt include in a toolkit-free folder: the layer check must name it.
#include <QString>
