studio_gallery_libraries(tandrel_studio_home tandrel_test_peers tandrel_test_window_input)
# The agent's own socket of the chat client tests stands in for the managed agent.
list(APPEND _gallery_pages ${PROJECT_SOURCE_DIR}/tests/tandrel_agents/chat/chat_test_agent_socket.cpp)
studio_gallery_screenshot_test(agentchat SIZES 1000x800 560x800)
