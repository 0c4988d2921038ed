// Deliberately wrong twice: evidence packages sit below both front ends and use no toolkit.
#include "app/MainWindow.h"
#include <QString>
