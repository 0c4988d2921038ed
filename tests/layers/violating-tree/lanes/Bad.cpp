// The lanes know nothing of what made their marks, nor of a toolkit: both includes must be named.
#include "sync/SyncReport.h"
#include <QPainter>
