namespace tessaly { void shellPlaceholder() {} }
