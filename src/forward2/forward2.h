// The DP engine as a whole, for the programs and tests that use it: the row kernels' record
// (dprow.h), the log-sum (sumlog.h), the engine and its driver (dp_engine.h), traceback and
// encoding (traceback.h), posteriors (posterior.h) and null scores (null_score.h).
#ifndef QOR_FORWARD2_FORWARD2_H
#define QOR_FORWARD2_FORWARD2_H

#include "forward2/dp_engine.h"
#include "forward2/dprow.h"
#include "forward2/null_score.h"
#include "forward2/posterior.h"
#include "forward2/sumlog.h"
#include "forward2/traceback.h"

#endif
