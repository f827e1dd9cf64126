#pragma once
// The whole VST3 ABI this project declares for itself.
//
// Namespaces: `Steinberg` for the base types, FUnknown, IPluginBase, the factory,
// IBStream and the plug view; `Steinberg::Vst` for everything of the audio
// plug-in API; `Steinberg::Linux` for the run loop. These are the names hosts
// and plug-ins use for the same ABI, so code and logs read alike on both sides.
// Every interface carries its id as the static member `iid`.

#include "vst3/abi/ftypes.h"
#include "vst3/abi/funknown.h"
#include "vst3/abi/ibstream.h"
#include "vst3/abi/iplugview.h"
#include "vst3/abi/ipluginbase.h"
#include "vst3/abi/ivstaudioprocessor.h"
#include "vst3/abi/ivstcomponent.h"
#include "vst3/abi/ivsteditcontroller.h"
#include "vst3/abi/ivstevents.h"
#include "vst3/abi/ivsthostapplication.h"
#include "vst3/abi/ivstmessage.h"
#include "vst3/abi/ivstmidimapping.h"
#include "vst3/abi/ivstparameterchanges.h"
#include "vst3/abi/ivstprocesscontext.h"
#include "vst3/abi/ivstunits.h"
#include "vst3/abi/linux_runloop.h"
#include "vst3/abi/vsttypes.h"
