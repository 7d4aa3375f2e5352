// The shared library the host program loads; its code comes from kirro_logic
// and kirro_ui, linked in whole.
