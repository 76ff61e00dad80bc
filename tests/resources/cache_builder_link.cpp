// The bundle builder is linked into the engine tests only; the resource tests compile it in here.
#include "tools/bundle_builder.cpp"
