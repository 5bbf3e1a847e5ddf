// The page bridge: filled in with the event object.
