// The shell's resource library has no code: everything it offers is in its resource section.
// (ROM sources end in .cc so that the device layer's source glob over device/image leaves them out.)
