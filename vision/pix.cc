/*
 * Each deleter passes its pointer to the matching Leptonica destroy function.
 */
#include "vision/pix.h"

#include <leptonica/allheaders.h>

namespace tarnwick::vision {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }
void PixaDeleter::operator()(Pixa* pixa) const { pixaDestroy(&pixa); }
void BoxDeleter::operator()(Box* box) const { boxDestroy(&box); }
void BoxaDeleter::operator()(Boxa* boxa) const { boxaDestroy(&boxa); }

}  // namespace tarnwick::vision
