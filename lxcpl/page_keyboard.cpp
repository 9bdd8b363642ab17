// The Keyboard page of the settings sheet: layouts, dictionaries, the input panel's skin and font.
