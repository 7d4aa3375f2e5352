// Anchor for the user-interface half of the app library.
