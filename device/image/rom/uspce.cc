// Stands in for the platform's script shaping library. The suite only asks whether the file is in
// ROM (its Arabic support switches on by it), so the module exports nothing.
