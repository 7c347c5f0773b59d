/*
 * Keeps the program's one set of seams, built on first use.
 */
#include "comm/CommSeams.h"

CommSeams& Seams()
{
    static CommSeams seams;
    return seams;
}
