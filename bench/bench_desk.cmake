# Windows (the real form, offscreen) and --resend runs in processes of their
# own against the local pyftpdlib server.
target_link_libraries(${name} PRIVATE tovrenza_cli tovrenza_window test_support)
