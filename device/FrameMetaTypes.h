#pragma once

// Registers the types that travel through queued connections between a module worker's thread and
// its receivers: the channel record (NQChFrameParams), the frame status (TKVZ7_FRAME_STATUS) and the
// worker's pointer (QKvz7*). Call before the first connection that carries them; calling again is
// harmless. Any thread.
void registerFrameMetaTypes();
