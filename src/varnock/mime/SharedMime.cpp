#include <varnock/mime/SharedMime.h>
