#pragma once

// The room client lives one level above the room connection now; this header
// keeps the earlier include working until its callers name the new one.
#include "tandrel/client/room_client.h"
