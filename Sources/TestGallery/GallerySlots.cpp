#include "TestGallery/GallerySlots.h"
