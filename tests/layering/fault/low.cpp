// A source of the lower layer that reaches into the higher one twice: through a
// header of the project and through a Qt module only the higher layer may use.
#include "low.h"
#include "high.h"
#include <QWidget>
