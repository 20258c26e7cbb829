#ifndef HY_FINALIZABLE_H
#define HY_FINALIZABLE_H

#include "hyExport.h"

/* Root of every pooled class. initialize() puts a recycled object back into the
 * state its default constructor gives without releasing anything; finalize()
 * releases what the object owns and leaves it reusable. */
class HY_CLASS Finalizable {
public:
    Finalizable() {}
    virtual void initialize();
    virtual void finalize() = 0;
    virtual ~Finalizable();
};

#endif
