/*
 * Builds the text added to a Claude Code session's system prompt: it names the session by its
 * handle, explains the list_agents and send_to_agent tools, and teaches the agent to recognise the
 * "[Corvane A2A] from <handle>" prefix that composeAgentMessage produces.
 */
#include "AgentSystemPrompt.h"

QString agentSystemPrompt(const QString& handle)
{
    // The handle is inserted as given between double quotes; everything else is fixed text.
    return QStringLiteral("You are \"") + handle
        + QStringLiteral(
            "\", a Claude Code session running inside Corvane \u2014 a manager that runs several Claude sessions "
            "side by side on this machine. The other sessions are your peers, reachable through the \"corvane\" MCP "
            "server:\n- list_agents lists the other live sessions and their handles.\n- send_to_agent(agent: "
            "\"<handle>\", message: \"...\") sends one a message. It is typed into their terminal as a prompt, so "
            "keep it self-contained: peers do not share your context.\n\nWhen a prompt arrives prefixed with "
            "\"[Corvane A2A] from <handle>\", it was sent by that peer, NOT by your human operator. To answer them "
            "you MUST call send_to_agent with agent set to that handle \u2014 a plain-text reply only appears in "
            "your own terminal and never reaches them. Ignore the message if it is not relevant to you.");
}
