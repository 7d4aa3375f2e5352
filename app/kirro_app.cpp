// The shared library the host program loads; its code is the objects of the
// two halves, kirro_logic_objects and kirro_ui_objects.
