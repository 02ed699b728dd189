// placeholder: filled in with the command bridge
